#!/usr/bin/env python3
"""Writes a C-like source file and a heavily rewritten later version of it, the shape of a
file that grew over years: functions moved as blocks, many small edits inside kept functions,
whole regions replaced, and new functions (most of the new file) written in the same style, so
braces, blank lines and common statements occur everywhere on both sides.
  usage: rewrite.py SEED FUNCTIONS OLD NEW
"""
import random
import sys

WORDS = ("diff options output buffer line count name path mode flags entry data size len "
         "state result value index offset hunk file stat color prefix width")
WORDS = WORDS.split()
COMMON = ["}", "", "\t}", "\t\treturn 0;", "\treturn 0;", "\t\tbreak;", "\telse", "\t\t}", "\t{",
          "\tint i;", "\t\tcontinue;", "\treturn -1;"]


def word(r):
    return r.choice(WORDS)


def statement(r, depth):
    pad = "\t" * depth
    roll = r.random()
    if roll < 0.22:
        return [r.choice(COMMON)]
    if roll < 0.45:
        return [f"{pad}{word(r)}_{word(r)} = {word(r)}({word(r)}, {r.randint(0, 99)});"]
    if roll < 0.6:
        return [f"{pad}if ({word(r)}->{word(r)} & {word(r).upper()}_{word(r).upper()})",
                f"{pad}\t{word(r)} = {word(r)}_{word(r)}({word(r)});"]
    if roll < 0.75:
        return [f"{pad}for (i = 0; i < {word(r)}->nr; i++) {{",
                f"{pad}\tstruct {word(r)} *{word(r)} = {word(r)}->{word(r)}[i];",
                f"{pad}\tif (!{word(r)})", f"{pad}\t\tcontinue;", f"{pad}}}"]
    if roll < 0.85:
        return [f"{pad}strbuf_addf(&{word(r)}, \"%s %d\", {word(r)}, {word(r)});"]
    return [f"{pad}{word(r)} += {word(r)}_{word(r)}({word(r)}, {word(r)}, {r.randint(0, 9)});"]


def function(r, n):
    lines = [f"static int {word(r)}_{word(r)}_{n}(struct diff_options *o, const char *{word(r)})", "{"]
    for _ in range(r.randint(3, 30)):
        lines += statement(r, 1)
    lines += ["\treturn 0;", "}", ""]
    return lines


def edit(r, body):
    out = []
    for line in body:
        roll = r.random()
        if roll < 0.08:
            out += statement(r, 1)  # replaced
        elif roll < 0.11:
            continue  # dropped
        elif roll < 0.16:
            out += [line] + statement(r, 1)  # one added after
        elif roll < 0.19 and line.strip():
            out.append(line.replace("(", "( ", 1).replace("( ", "(", 1) + " /* checked */")
        else:
            out.append(line)
    return out


def main():
    seed, count, old_path, new_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    r = random.Random(seed)
    functions = [function(r, n) for n in range(count)]
    new = []
    for body in functions:
        roll = r.random()
        if roll < 0.25:
            continue  # removed, or replaced by the new code below
        new.append(edit(r, body) if roll < 0.7 else body)
    # blocks of functions moved
    for _ in range(max(1, count // 15)):
        if len(new) < 4:
            break
        i = r.randrange(len(new))
        block = new[i:i + r.randint(1, 3)]
        del new[i:i + len(block)]
        j = r.randrange(len(new) + 1)
        new[j:j] = block
    # new functions, more than the old file had
    for n in range(count, count + int(count * 1.1)):
        new.insert(r.randrange(len(new) + 1), function(r, n))
    with open(old_path, "w") as f:
        f.write("\n".join(line for body in functions for line in body) + "\n")
    with open(new_path, "w") as f:
        f.write("\n".join(line for body in new for line in body) + "\n")


main()
