// The font layer's cell height, for as long as the engine is built without its font layer.
int guiFontHeight = 8;
