// ApplicationBuilder::run() on GTK: initialise the toolkit, build the shell
// and block in the main loop until the window "main" is closed.

#include "shell/gtk/backend.h"

namespace korvane::shell {

Result<void, std::string> ApplicationBuilder::run(ApplicationContext context) {
  // Before GTK starts: the window's class comes from the program name.
  if (!context.identity.identifier.empty()) g_set_prgname(context.identity.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return Unexpected{std::string("cannot initialise GTK: no display could be opened")};
  }
  if (!context.identity.product_name.empty())
    g_set_application_name(context.identity.product_name.c_str());
  gtk::ShellOptions options;
  options.on_main_closed = [] { gtk_main_quit(); };
  auto shell = gtk::Shell::create(std::move(context), plugins_, handler_, std::move(options));
  if (!shell) return Unexpected{shell.error()};
  shell.value()->show();
  gtk_main();
  return {};
}

}  // namespace korvane::shell
