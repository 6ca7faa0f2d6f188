// reelhold-fixture-app: the desktop application exactly as `reelhold` runs it, with the shell
// tests' small page in place of the real one.
#include "app/process_start.hpp"
#include "shell/desktop_app.hpp"

int main(int argc, char** argv) {
    reelhold::standard_process_start();
    reelhold::run_desktop(reelhold::embedded_fixture_page(), argc, argv);
}
