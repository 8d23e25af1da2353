#pragma once
// The page script that keeps the mouse's back and forward buttons from
// walking the view's history, kept free of Windows so that a script engine
// on any build machine can run it.
//
// WebView2 goes back or forward as the default action of the mouseup of
// these buttons (MouseEvent.button 3 and 4), a page's own same-document
// entries (pushState, fragments) included; those raise no NavigationStarting
// for the navigation guard to refuse, and the button's input goes to the
// runtime's window, out of the agent's reach. A page may cancel that default
// action: the script does so in every document before the document's own
// scripts run.

namespace korvane::shell::win {

extern const char* const kHistoryButtonsScript;

}  // namespace korvane::shell::win
