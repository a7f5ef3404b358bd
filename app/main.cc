// The process's entry: everything happens in the start-up sequence.
#include "app/tamsel.h"

int main(int argc, char **argv, char **envp) { return TamselMain(argc, argv, envp); }
