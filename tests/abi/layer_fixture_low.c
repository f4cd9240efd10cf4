/* A lower layer that calls up into a higher one: the layer check must
 * refuse it. */
int layerFixtureHigh(int x);

int layerFixtureLow(int x) { return layerFixtureHigh(x) + 1; }
