#include "platform/posix/CupsPrinter.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <cstdlib>
#include <optional>

#include "platform/Env.h"

namespace vexa::platform {
namespace {

constexpr char kBibliotecaCups[] = "libcups.so.2";

// The functions of the CUPS client that printing calls, with the types the
// CUPS header gives them.
struct Cups {
  decltype(&::cupsGetDefault) GetDefault = nullptr;
  decltype(&::cupsGetNamedDest) GetNamedDest = nullptr;
  decltype(&::cupsFreeDests) FreeDests = nullptr;
  decltype(&::cupsCreateJob) CreateJob = nullptr;
  decltype(&::cupsStartDocument) StartDocument = nullptr;
  decltype(&::cupsWriteRequestData) WriteRequestData = nullptr;
  decltype(&::cupsFinishDocument) FinishDocument = nullptr;
  decltype(&::cupsCancelJob) CancelJob = nullptr;
  decltype(&::cupsLastErrorString) LastErrorString = nullptr;
  decltype(&::cupsServer) Server = nullptr;
  decltype(&::cupsEncryption) Encryption = nullptr;
  decltype(&::ippPort) IppPort = nullptr;
  decltype(&::httpConnect2) Connect = nullptr;
  decltype(&::httpClose) Close = nullptr;
};

template <class F>
void Resolver(void* biblioteca, const std::string& nomeBiblioteca, const char* funcao, F& destino) {
  void* simbolo = ::dlsym(biblioteca, funcao);
  if (simbolo == nullptr)
    throw EnvError("o cliente de impressão CUPS instalado (" + nomeBiblioteca + ") não tem a função " + funcao);
  destino = reinterpret_cast<F>(simbolo);
}

// The CUPS client, loaded at the first call that succeeds and kept for the
// life of the process.
const Cups& CarregarCups() {
  static std::optional<Cups> carregado;
  if (carregado) return *carregado;
  const char* escolhida = std::getenv("VEXA_CUPS_LIBRARY");
  const std::string nome = escolhida != nullptr && *escolhida != '\0' ? escolhida : kBibliotecaCups;
  void* biblioteca = ::dlopen(nome.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (biblioteca == nullptr)
    throw EnvError("o cliente de impressão CUPS não está instalado: não foi possível carregar " + nome);
  Cups c;
  try {
    Resolver(biblioteca, nome, "cupsGetDefault", c.GetDefault);
    Resolver(biblioteca, nome, "cupsGetNamedDest", c.GetNamedDest);
    Resolver(biblioteca, nome, "cupsFreeDests", c.FreeDests);
    Resolver(biblioteca, nome, "cupsCreateJob", c.CreateJob);
    Resolver(biblioteca, nome, "cupsStartDocument", c.StartDocument);
    Resolver(biblioteca, nome, "cupsWriteRequestData", c.WriteRequestData);
    Resolver(biblioteca, nome, "cupsFinishDocument", c.FinishDocument);
    Resolver(biblioteca, nome, "cupsCancelJob", c.CancelJob);
    Resolver(biblioteca, nome, "cupsLastErrorString", c.LastErrorString);
    Resolver(biblioteca, nome, "cupsServer", c.Server);
    Resolver(biblioteca, nome, "cupsEncryption", c.Encryption);
    Resolver(biblioteca, nome, "ippPort", c.IppPort);
    Resolver(biblioteca, nome, "httpConnect2", c.Connect);
    Resolver(biblioteca, nome, "httpClose", c.Close);
  } catch (...) {
    ::dlclose(biblioteca);
    throw;
  }
  carregado = c;
  return *carregado;
}

// Raises the CUPS error for a queue the server does not know, or says the
// server cannot be reached (CUPS reports both the same way).
void CheckPrinterExists(const Cups& cups, const std::string& dest) {
  cups_dest_t* found = cups.GetNamedDest(CUPS_HTTP_DEFAULT, dest.c_str(), nullptr);
  if (found != nullptr) {
    cups.FreeDests(1, found);
    return;
  }
  std::string reason = cups.LastErrorString();
  http_t* http =
      cups.Connect(cups.Server(), cups.IppPort(), nullptr, AF_UNSPEC, cups.Encryption(), 1, 5000, nullptr);
  if (http == nullptr) throw EnvError(std::string("the print server ") + cups.Server() + " cannot be reached");
  cups.Close(http);
  throw EnvError("printer " + dest + ": " + reason);
}

}  // namespace

void PrintPdfWithCups(const std::string& printer, const std::string& title, const std::string& pdf) {
  const Cups& cups = CarregarCups();
  std::string dest = printer;
  if (dest.empty()) {
    const char* def = cups.GetDefault();
    if (def == nullptr) throw EnvError("no default printer is configured");
    dest = def;
  } else {
    CheckPrinterExists(cups, dest);
  }
  int job = cups.CreateJob(CUPS_HTTP_DEFAULT, dest.c_str(), title.c_str(), 0, nullptr);
  if (job == 0) throw EnvError("printer " + dest + " refused the job: " + cups.LastErrorString());
  if (cups.StartDocument(CUPS_HTTP_DEFAULT, dest.c_str(), job, title.c_str(), "application/pdf", 1) !=
          HTTP_STATUS_CONTINUE ||
      cups.WriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size()) != HTTP_STATUS_CONTINUE ||
      cups.FinishDocument(CUPS_HTTP_DEFAULT, dest.c_str()) != IPP_STATUS_OK) {
    std::string reason = cups.LastErrorString();
    cups.CancelJob(dest.c_str(), job);
    throw EnvError("printer " + dest + " refused the job: " + reason);
  }
}

}  // namespace vexa::platform
