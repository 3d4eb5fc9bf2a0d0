#include "shell/startup.hpp"

int main(int argc, char** argv) { return pexora::shell::bin_main(argc, argv); }
