#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop.h"
#include "error.h"
#include "session.h"

/// What a person at the session's desktop does: runs reelkeep from a key binding,
/// answers its dialogs with the keyboard and drags out an area with the pointer.
/// Each step waits for what it acts on and fails with a message when it never comes.
namespace e2e {

/// Starts build/reelkeep as a key binding would: in the background, SIGINT ignored.
/// Its output goes to logs/reelkeep-N.log.
[[nodiscard]] Expected<pid_t> startReelkeep(Session& session,
                                            const std::vector<std::string>& args = {},
                                            const std::vector<std::string>& env = {});

/// Waits for a run to end; its exit status, or an error when it is still running.
[[nodiscard]] Expected<int> reelkeepExit(pid_t run, double seconds);

/// One `reelkeep --status` run: the line it printed, without its line feed.
std::string statusLine();

/// Answers a "--button=No:1 --button=Yes:0" question: No has the focus, so Return
/// says No and Tab Return says Yes. Screenshot of the dialog when `shot` is given.
[[nodiscard]] Expected<void> answerQuestion(Session& session, const std::string& title, bool yes,
                                            const std::string& shot = "");

/// Types into an entry dialog (replacing the preselected text) and presses Return.
[[nodiscard]] Expected<void> typeIntoEntry(Session& session, const std::string& title,
                                           const std::string& text, const std::string& shot = "");

/// Picks row `index` (from 0) of a list dialog, whose first row is preselected.
[[nodiscard]] Expected<void> chooseRow(Session& session, const std::string& title, int index,
                                       const std::string& shot = "");

/// Clicks the dialog's only button, which the dialog tool puts in its bottom-right
/// corner (a text view keeps Return for itself).
[[nodiscard]] Expected<void> clickOnlyButton(Session& session, const std::string& title,
                                             const std::string& shot = "");

/// Closes a dialog with Escape, as "no answer".
[[nodiscard]] Expected<void> dismissDialog(Session& session, const std::string& title,
                                           const std::string& shot = "");

/// Drags out `area` from its first pixel to its last, both of which the picker
/// counts in: the area 100,50 320x240 is a drag from 100,50 to 419,289.
[[nodiscard]] Expected<void> dragArea(Session& session, Rect from, const std::string& shot = "");

/// Cancels the area picker with Escape.
[[nodiscard]] Expected<void> cancelArea(Session& session);

/// The same question, shown on the X server (GDK_BACKEND=x11), answered through XTEST.
[[nodiscard]] Expected<void> answerXQuestion(const std::string& title, bool yes);

/// Rests the X pointer on the tray icon (which brings up its tooltip), or clicks it.
[[nodiscard]] Expected<void> pointAtTrayIcon();
[[nodiscard]] Expected<void> clickTrayIcon();

}  // namespace e2e
