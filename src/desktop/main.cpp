/*
 * Hands the command line to desktop::run, then exits with 0.
 */
#include "desktop/start.hpp"

int main(int argc, char** argv) { desktop::run(argc, argv); }
