10 REM print-lines: 200000 lines of text and numbers to standard output (redirected)
20 FOR I=1 TO 200000
30 PRINT "line";I;I/8;"end"
40 NEXT I
