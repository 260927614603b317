#include "desktop/start.hpp"

int main(int argc, char** argv) { return shell::run(argc, argv); }
