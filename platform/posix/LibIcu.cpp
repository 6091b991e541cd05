#include "platform/posix/LibIcu.h"

#include <dlfcn.h>
#include <locale.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/Env.h"

namespace vexa::platform {
namespace {

#define VEXA_ICU_TEXT2(x) #x
#define VEXA_ICU_TEXT(x) VEXA_ICU_TEXT2(x)

// The library and the entry point of the ICU version the headers describe
// (ICU renames every C function with its major version).
constexpr char kLibrary[] = "libicuuc.so." U_ICU_VERSION_SHORT;
constexpr char kToUpper[] = "u_strToUpper" VEXA_ICU_TEXT(U_ICU_VERSION_SUFFIX);

using ToUpper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

ToUpper LoadToUpper() {
  static std::optional<ToUpper> loaded;
  if (loaded) return *loaded;
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw EnvError(std::string("a biblioteca ") + kLibrary + " (ICU) não está instalada ou não pôde ser carregada");
  void* symbol = ::dlsym(library, kToUpper);
  if (symbol == nullptr) {
    ::dlclose(library);
    throw EnvError(std::string("a biblioteca ") + kLibrary + " não tem a função " + kToUpper);
  }
  loaded = reinterpret_cast<ToUpper>(symbol);
  return *loaded;
}

bool IsCOrPosix(const char* id) { return std::strcmp(id, "C") == 0 || std::strcmp(id, "POSIX") == 0; }

}  // namespace

std::u16string IcuUpperCase(const std::u16string& text) {
  ToUpper toUpper = LoadToUpper();
  const auto* source = reinterpret_cast<const UChar*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  // Upper-casing can lengthen a text ("ß" becomes "SS"): a second call gets
  // the room the first one asked for.
  std::u16string out(text.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = toUpper(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), source, length,
                           nullptr, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(needed), u'\0');
    status = U_ZERO_ERROR;
    needed = toUpper(reinterpret_cast<UChar*>(out.data()), needed, source, length, nullptr, &status);
  }
  if (U_FAILURE(status))
    throw EnvError("a conversão para maiúsculas falhou (erro " + std::to_string(static_cast<int>(status)) + " da ICU)");
  out.resize(static_cast<size_t>(needed));
  return out;
}

std::string IcuDefaultLanguage() {
  const char* id = ::setlocale(LC_MESSAGES, nullptr);
  if (id == nullptr || IsCOrPosix(id)) {
    id = std::getenv("LC_ALL");
    if (id == nullptr) id = std::getenv("LC_MESSAGES");
    if (id == nullptr) id = std::getenv("LANG");
  }
  if (id == nullptr) return "en";
  // "C.UTF-8" is the C locale too, once the code set is dropped.
  const std::string posix = id;
  const std::string language = posix.substr(0, posix.find_first_of("_.@-"));
  return IsCOrPosix(language.c_str()) ? "en" : language;
}

}  // namespace vexa::platform
