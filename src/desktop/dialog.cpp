#include "desktop/dialog.h"

#include "text.h"

namespace dialog {

run::Command command(std::vector<std::string> args) { return {"yad", std::move(args)}; }

MaybeError show(std::vector<std::string> args) {
  run::Command cmd = command(std::move(args));
  return run::run(cmd);
}

Expected<std::string> ask(std::vector<std::string> args) {
  run::Command cmd = command(std::move(args));
  Expected<std::string> answer = run::output(cmd);
  if (!answer) return answer;
  return std::string(text::trim(*answer));
}

}  // namespace dialog
