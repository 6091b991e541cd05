/*
 * Prints a PDF on a CUPS queue, loading the CUPS client library at run time with dlopen. LoadCups
 * opens the library, named by VEXA_CUPS_LIBRARY when that is set, and resolves each function into
 * a Cups table that it keeps for the process. Any failure throws EnvError, and the next call tries
 * the load again. PrintPdfWithCups picks the queue, creates a job, sends the document and finishes
 * it. It turns each CUPS failure into a Portuguese text built by LastErrorText.
 */
#include "platform/posix/CupsPrinter.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/Env.h"

namespace vexa::platform {
namespace {

constexpr char kCupsLibrary[] = "libcups.so.2";

// The functions of the CUPS client that printing calls, with the types the
// CUPS header gives them.
struct Cups {
  // The header supplies only the types. Every call goes through these pointers, which Resolve
  // fills in.
  decltype(&::cupsGetDefault) GetDefault = nullptr;
  decltype(&::cupsGetNamedDest) GetNamedDest = nullptr;
  decltype(&::cupsFreeDests) FreeDests = nullptr;
  decltype(&::cupsCreateJob) CreateJob = nullptr;
  decltype(&::cupsStartDocument) StartDocument = nullptr;
  decltype(&::cupsWriteRequestData) WriteRequestData = nullptr;
  decltype(&::cupsFinishDocument) FinishDocument = nullptr;
  decltype(&::cupsCancelJob) CancelJob = nullptr;
  decltype(&::cupsLastError) LastError = nullptr;
  decltype(&::cupsServer) Server = nullptr;
  decltype(&::cupsEncryption) Encryption = nullptr;
  decltype(&::ippPort) IppPort = nullptr;
  decltype(&::httpConnect2) Connect = nullptr;
  decltype(&::httpClose) Close = nullptr;
};

template <class F>
void Resolve(void* library, const std::string& libraryName, const char* function, F& target) {
  void* symbol = ::dlsym(library, function);
  if (symbol == nullptr)
    throw EnvError("o cliente de impressão CUPS instalado (" + libraryName + ") não tem a função " + function);
  // dlsym returns an untyped pointer, and the cast gives it the header's exact function type.
  target = reinterpret_cast<F>(symbol);
}

// The CUPS client, loaded at the first call that succeeds and kept for the
// life of the process.
const Cups& LoadCups() {
  // Set only after every function has resolved. A failed load leaves it empty, so the load is
  // tried again on the next call.
  static std::optional<Cups> loaded;
  if (loaded) return *loaded;
  const char* chosen = std::getenv("VEXA_CUPS_LIBRARY");
  const std::string name = chosen != nullptr && *chosen != '\0' ? chosen : kCupsLibrary;
  // RTLD_NOW resolves all of the library's undefined symbols before dlopen returns. RTLD_LOCAL
  // keeps the library's symbols out of the global namespace.
  void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    throw EnvError("o cliente de impressão CUPS não está instalado: não foi possível carregar " + name);
  Cups c;
  // If any function is missing, the handle is closed and the error passed on, so no partly filled
  // table is ever kept.
  try {
    Resolve(library, name, "cupsGetDefault", c.GetDefault);
    Resolve(library, name, "cupsGetNamedDest", c.GetNamedDest);
    Resolve(library, name, "cupsFreeDests", c.FreeDests);
    Resolve(library, name, "cupsCreateJob", c.CreateJob);
    Resolve(library, name, "cupsStartDocument", c.StartDocument);
    Resolve(library, name, "cupsWriteRequestData", c.WriteRequestData);
    Resolve(library, name, "cupsFinishDocument", c.FinishDocument);
    Resolve(library, name, "cupsCancelJob", c.CancelJob);
    Resolve(library, name, "cupsLastError", c.LastError);
    Resolve(library, name, "cupsServer", c.Server);
    Resolve(library, name, "cupsEncryption", c.Encryption);
    Resolve(library, name, "ippPort", c.IppPort);
    Resolve(library, name, "httpConnect2", c.Connect);
    Resolve(library, name, "httpClose", c.Close);
  } catch (...) {
    ::dlclose(library);
    throw;
  }
  loaded = c;
  return *loaded;
}

// The reason for the last CUPS call's failure, in Portuguese, with its IPP
// status code (the CUPS client's own texts follow the locale).
std::string LastErrorText(const Cups& cups) {
  const ipp_status_t status = cups.LastError();
  struct Known {
    ipp_status_t status;
    const char* text;
  };
  static constexpr Known kKnown[] = {
      {IPP_STATUS_ERROR_NOT_FOUND, "a impressora não existe"},
      {IPP_STATUS_ERROR_NOT_AUTHORIZED, "acesso não autorizado"},
      {IPP_STATUS_ERROR_FORBIDDEN, "acesso negado"},
      {IPP_STATUS_ERROR_NOT_AUTHENTICATED, "é preciso autenticar-se no servidor de impressão"},
      {IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS, "a impressora não está aceitando trabalhos"},
      {IPP_STATUS_ERROR_BUSY, "o servidor de impressão está ocupado"},
      {IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, "o servidor de impressão não responde"},
      {IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, "a impressora não aceita documentos PDF"},
      {IPP_STATUS_ERROR_REQUEST_ENTITY, "o documento é grande demais para a impressora"},
      {IPP_STATUS_ERROR_INTERNAL, "erro interno do servidor de impressão"},
      {IPP_STATUS_ERROR_DEVICE, "erro no dispositivo de impressão"},
  };
  char code[16];
  // Writes the status as at least four hex digits: a status of 0x501 prints as "0x0501".
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(status));
  for (const auto& k : kKnown)
    if (k.status == status) return std::string(k.text) + " (código IPP " + code + ")";
  return std::string("erro do servidor de impressão (código IPP ") + code + ")";
}

// Raises the CUPS error for a queue the server does not know, or says the
// server cannot be reached (CUPS reports both the same way).
void CheckPrinterExists(const Cups& cups, const std::string& dest) {
  // This returns null both for an unknown queue and for an unreachable server. The connection
  // probe below tells the two cases apart.
  cups_dest_t* found = cups.GetNamedDest(CUPS_HTTP_DEFAULT, dest.c_str(), nullptr);
  if (found != nullptr) {
    cups.FreeDests(1, found);
    return;
  }
  // Read before the connection attempt, which is itself a CUPS call and could replace the last
  // error.
  std::string reason = LastErrorText(cups);
  http_t* http =
      cups.Connect(cups.Server(), cups.IppPort(), nullptr, AF_UNSPEC, cups.Encryption(), 1, 5000, nullptr);
  if (http == nullptr) throw EnvError(std::string("o servidor de impressão ") + cups.Server() + " não responde");
  cups.Close(http);
  throw EnvError("impressora " + dest + ": " + reason);
}

}  // namespace

void PrintPdfWithCups(const std::string& printer, const std::string& title, const std::string& pdf) {
  const Cups& cups = LoadCups();
  std::string dest = printer;
  // An empty printer name means the default destination. Only a named queue is checked beforehand.
  if (dest.empty()) {
    const char* def = cups.GetDefault();
    if (def == nullptr) throw EnvError("nenhuma impressora padrão está configurada");
    dest = def;
  } else {
    CheckPrinterExists(cups, dest);
  }
  // A job id of 0 means the server did not create the job.
  int job = cups.CreateJob(CUPS_HTTP_DEFAULT, dest.c_str(), title.c_str(), 0, nullptr);
  if (job == 0) throw EnvError("a impressora " + dest + " recusou o trabalho: " + LastErrorText(cups));
  // The three steps short-circuit, so a failed step skips the rest. The final 1 marks this
  // document as the job's last.
  if (cups.StartDocument(CUPS_HTTP_DEFAULT, dest.c_str(), job, title.c_str(), "application/pdf", 1) !=
          HTTP_STATUS_CONTINUE ||
      cups.WriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size()) != HTTP_STATUS_CONTINUE ||
      cups.FinishDocument(CUPS_HTTP_DEFAULT, dest.c_str()) != IPP_STATUS_OK) {
    // Taken before CancelJob, because that call would overwrite the last error.
    std::string reason = LastErrorText(cups);
    cups.CancelJob(dest.c_str(), job);
    throw EnvError("a impressora " + dest + " recusou o trabalho: " + reason);
  }
}

}  // namespace vexa::platform
