/* A plain C99 program over the whole public interface: it must compile with
 * every warning as an error and run. */
#include <ostrel2/ostrel2.h>
#include <stdio.h>

int main(void) {
    return OSTREL2_VERSION == 21105 ? 0 : 1;
}
