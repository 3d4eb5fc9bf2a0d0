// Filled in by its feature.
export function start() {}
