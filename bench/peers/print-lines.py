# print-lines: 200000 lines of text and numbers to standard output (redirected)
def main():
    for i in range(1, 200000 + 1):
        print("line", i, i / 8, "end")

main()
