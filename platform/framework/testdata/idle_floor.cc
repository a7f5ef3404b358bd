// The cheapest idle program: it wakes every PERIOD_MS milliseconds (700 by
// default) and does nothing else, so the idle benchmark can show what a
// wake-up alone costs on the machine it runs on.
#include <poll.h>

#include <cstdlib>

int main(int argc, char **argv) {
  const int period = argc > 1 ? atoi(argv[1]) : 700;
  for (;;) poll(nullptr, 0, period > 0 ? period : 700);
}
