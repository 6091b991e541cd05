// The utilities component: appending to files and naming the directory of
// the report template. IzorOrvoUtils is the component's interface;
// TzorOrvoUtils is the wrapper the core holds, which connects to the
// component on its first call.
#pragma once

#include <memory>
#include <string>

namespace vexa {

class IzorOrvoUtils {
 public:
  virtual ~IzorOrvoUtils() = default;
  // Adds `aContent` and a line break at the end of `aFilename` (a full
  // path), creating the file when missing. Raises EComError on failure.
  virtual void AppendToFile(const std::u16string& aContent, const std::u16string& aFilename) = 0;
  // A directory path ending in a delimiter: where "Impressao/tef.rtm" is
  // looked for by default.
  virtual std::u16string GetActualDir() = 0;
};

// The real component, in process. Lines are written in UTF-8, each followed
// by CR LF; GetActualDir names the host executable's directory.
class OrvoUtilsComponent : public IzorOrvoUtils {
 public:
  void AppendToFile(const std::u16string& aContent, const std::u16string& aFilename) override;
  std::u16string GetActualDir() override;
};

// Wrapper: created empty; the first call connects to the component
// (Components::CreateUtils); a component that cannot be reached makes that
// call fail with EComError, and the next call tries again.
class TzorOrvoUtils : public IzorOrvoUtils {
 public:
  void AppendToFile(const std::u16string& aContent, const std::u16string& aFilename) override;
  std::u16string GetActualDir() override;

 private:
  IzorOrvoUtils& Component();
  std::shared_ptr<IzorOrvoUtils> component_;
};

}  // namespace vexa
