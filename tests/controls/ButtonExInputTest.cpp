// Filled with the input tests.
