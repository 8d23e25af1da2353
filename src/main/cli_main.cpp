/*
 * Passes the arguments, standard streams and configuration folder lookup to the command-line
 * runner, whose status becomes the exit code.
 */
#include <iostream>

#include "folders/config_location.h"
#include "main/cli.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  korvane::platform::use_binary_standard_streams();
  return korvane::cli::run(korvane::platform::command_line_arguments(argc, argv), std::cout,
                           std::cerr, korvane::application_config_folder);
}
