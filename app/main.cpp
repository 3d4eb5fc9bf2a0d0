/*
 * Entry point: forwards the arguments to bin_main and returns its exit status.
 */
#include "app/bin_main.hpp"

int main(int argc, char** argv) { return pexora::app::bin_main(argc, argv); }
