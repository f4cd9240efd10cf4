/* A tiny shared object for the dynamic module tests. */
int ostrel2_fixture_answer(void);

int ostrel2_fixture_answer(void) {
    return 42;
}

/* A defined symbol whose value is a null pointer: found, not missing. */
void *ostrel2_fixture_null = 0;
