/* The higher layer the fixture's lower one calls. */
int layerFixtureHigh(int x) { return x * 2; }
