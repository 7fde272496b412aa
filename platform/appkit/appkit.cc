// The library's objects are in the modules beside this file.
