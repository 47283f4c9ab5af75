10 REM arith-array: arithmetic of every type and array assignments in a tight loop
20 DEFINT I-K: DIM A%(99), B(99), D#(99)
30 S = 0: T# = 0
40 FOR J = 1 TO 20000
50 FOR I = 0 TO 99
60 A%(I) = (I * 3 + J) MOD 1000
70 B(I) = A%(I) / 4 + I * 2 - 1
80 D#(I) = B(I) * 2 + D#(I) / 2
90 S = S + B(I) - A%(I)
100 NEXT I
110 T# = T# + D#(J MOD 100)
120 NEXT J
130 PRINT "arith-array"; S; T#
140 END
