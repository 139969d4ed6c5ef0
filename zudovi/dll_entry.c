/* The shared library's own translation unit. It has no constructors: the
   library starts with all its process-wide state zero and sets it in
   ZUDOVI_Initialize. */
