10 REM string-churn: 2,000 live strings in an array while new strings replace them
20 DEFINT I-K: DIM A$(1999): N = 0
30 FOR I = 0 TO 1999: A$(I) = STRING$(20, 65 + I MOD 26): NEXT I
40 FOR J = 1 TO 1000
50 FOR I = 0 TO 1999 STEP 7
60 A$(I) = LEFT$(A$(I), 10) + MID$(STR$(J), 2) + SPACE$(9 - LEN(STR$(J)))
70 N = N + LEN(A$(I))
80 NEXT I
90 T$ = A$(J) + A$(J + 1): N = N + INSTR(T$, "A")
100 NEXT J
110 PRINT "string-churn"; N; FRE(""); LEN(A$(0)); LEN(A$(1999))
120 END
