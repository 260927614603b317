// `velmor-cli serve ...`: hosts the dispatcher behind a loopback HTTP endpoint.
#pragma once

// argv[0] is "serve"; the rest are the subcommand's own arguments. Answers the exit status.
int serve_main(int argc, char** argv);
