// A shared object that loads but offers no add-on entry.
extern "C" int not_an_entry() { return 0; }
