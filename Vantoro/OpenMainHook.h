// The hook behind the main window's content and behind the tray label: each
// time either comes on screen, AppDelegate::openMain() becomes an action
// that opens the "main" window of `engine` (replaced, not added to), so the
// reopen rule can open it even after the main window was closed while the
// tray extra stays. Main thread only; `engine` must outlive the action.
#pragma once

class AppDelegate;
class QQmlEngine;

namespace OpenMainHook {

void shown(QQmlEngine& engine, AppDelegate& delegate);

}  // namespace OpenMainHook
