10 BORDER 1: PAPER 1: INK 7: CLS
20 PRINT AT 2,5; BRIGHT 1;"Hello from nibblewire!"
30 PRINT AT 5,0;"This program came over a four-bit cable from a PC's printer port."
40 FOR i=0 TO 7: PRINT AT 10,i*4; PAPER i; INK 9;"    ";: NEXT i
50 PRINT AT 14,0;"Saved back to the PC with S."
