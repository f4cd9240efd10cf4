/* A small tour of what the library does so far. */
#include <ostrel2/ostrel2.h>
#include <stdio.h>

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    printf("ostrel2 %s (%d)\n", OSTREL2_DOTTED_VERSION, OSTREL2_VERSION);
    return 0;
}
