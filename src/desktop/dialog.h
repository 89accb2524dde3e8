#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "run.h"

/// Every dialog and the tray indicator are one run of the dialog tool.
/// Exit status 0 is the button with code 0; anything else is no answer.
namespace desktop::dialog {

/// The dialog tool with these arguments (first the kind, e.g. "--question").
run::Command command(std::vector<std::string> args);

/// The dialog tool reads "--text=" as Pango markup: `text` with "&", "<" and ">"
/// escaped, for the parts of a dialog's text that come from outside (paths, errors).
std::string markupEscaped(std::string_view text);

/// Shows a dialog and waits; no error only when the button with code 0 was pressed.
[[nodiscard]] Expected<void> show(std::vector<std::string> args);

/// Shows an entry or list dialog and returns its trimmed standard output.
[[nodiscard]] Expected<std::string> ask(std::vector<std::string> args);

}  // namespace desktop::dialog
