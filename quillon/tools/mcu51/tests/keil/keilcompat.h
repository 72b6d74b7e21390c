/* Keil C51 spellings for SDCC, so tests build the wizard's Keil code unchanged. SDCC brings
   register headers of its own (at89x52.h); only the keywords differ. */
#ifndef KEILCOMPAT_H
#define KEILCOMPAT_H
#define interrupt __interrupt
#define using __using
#endif
