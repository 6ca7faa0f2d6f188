// reelhold: the desktop application. Takes no arguments of its own; a later launch hands its
// arguments to the running instance, which does not use them.
#include "app/process_start.hpp"
#include "shell/run.hpp"

int main(int argc, char** argv) {
    reelhold::standard_process_start();
    reelhold::run(argc, argv);
}
