#!/usr/bin/env python3
"""Generates translation-catalogue-like files (gettext .po: a reference comment, sometimes a
flag, msgid and msgstr, a blank line; 5-6 lines an entry) and the edits such a catalogue
sees when it is updated from its sources: shifted source line numbers in the references,
retranslated strings, entries marked fuzzy, entries dropped and new ones added. Everything
is drawn from a fixed seed, so two runs write the same bytes.
  catalogue.py base SEED ENTRIES OUT           a catalogue
  catalogue.py edit SEED RATE IN OUT           IN updated from changed sources
  catalogue.py conflict SEED CONFLICTS BASE OURS THEIRS
                                               ours and theirs each update BASE; CONFLICTS entries
                                               are retranslated differently on both sides
"""
import random
import sys

WORDS = ("file repository branch commit merge change open close save window line folder remote "
         "conflict resolve stage history search push pull fetch view show hide select delete rename "
         "copy paste undo redo settings account message error warning cannot could not the a of to "
         "in for with on is was has been this that your").split()
TRANSLATED = ("fichier dépôt branche validation fusion modification ouvrir fermer enregistrer fenêtre "
              "ligne dossier distant conflit résoudre indexer historique rechercher pousser tirer "
              "récupérer vue afficher masquer sélectionner supprimer renommer copier coller annuler "
              "rétablir paramètres compte message erreur avertissement impossible de le la les du des "
              "dans pour avec sur est été ce cette votre").split()


def sentence(rng, words, low=3, high=12):
    return " ".join(rng.choice(words) for _ in range(rng.randint(low, high)))


def entry(rng, number):
    module = rng.randint(1, 60)
    refs = " ".join(f"src/module{module}/part{rng.randint(1, 40)}.c:{rng.randint(10, 4000)}"
                    for _ in range(rng.randint(1, 3)))
    lines = [f"#: {refs}"]
    if rng.random() < 0.2:
        lines.append("#, c-format")
    source = sentence(rng, WORDS).capitalize()
    if rng.random() < 0.3:
        source += " %s"
    lines.append(f'msgid "{source} ({number})"')
    lines.append(f'msgstr "{sentence(rng, TRANSLATED).capitalize()} ({number})"')
    return lines


def read_entries(path):
    with open(path, encoding="utf-8") as f:
        return [block.split("\n") for block in f.read().rstrip("\n").split("\n\n")]


def write_entries(path, entries):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n\n".join("\n".join(e) for e in entries) + "\n")


def shift_references(rng, lines):
    out = []
    for line in lines:
        if line.startswith("#: "):
            parts = []
            for ref in line[3:].split(" "):
                name, _, number = ref.rpartition(":")
                parts.append(f"{name}:{int(number) + rng.randint(-30, 60)}")
            line = "#: " + " ".join(parts)
        out.append(line)
    return out


def retranslate(rng, lines, words=TRANSLATED):
    return [f'msgstr "{sentence(rng, words).capitalize()}"' if line.startswith("msgstr ") else line
            for line in lines]


def update(rng, entries, rate, start_number):
    """One update from the sources: `rate` is the share of entries whose references move."""
    out = []
    number = start_number
    for e in entries:
        roll = rng.random()
        if roll < 0.01:
            continue  # the string left the sources
        if roll < 0.02:
            out.append(entry(rng, number))  # a new string next to it
            number += 1
        if rng.random() < rate:
            e = shift_references(rng, e)
        roll = rng.random()
        if roll < 0.03:
            e = retranslate(rng, e)
        elif roll < 0.04 and not any(line.startswith("#, ") for line in e):
            e = [e[0], "#, fuzzy"] + e[1:]
        out.append(e)
    return out


def main():
    command = sys.argv[1]
    rng = random.Random(int(sys.argv[2]))
    if command == "base":
        write_entries(sys.argv[4], [entry(rng, n) for n in range(int(sys.argv[3]))])
    elif command == "edit":
        entries = read_entries(sys.argv[4])
        write_entries(sys.argv[5], update(rng, entries, float(sys.argv[3]), len(entries) * 2))
    elif command == "conflict":
        conflicts = int(sys.argv[3])
        base = read_entries(sys.argv[4])
        chosen = set(rng.sample(range(len(base)), conflicts))
        # Each side: its own small update (references moved in a few entries, a few strings
        # retranslated), and both retranslate the chosen entries, each in its own words.
        sides = []
        for side, words in ((0, TRANSLATED), (1, WORDS)):
            side_rng = random.Random(int(sys.argv[2]) * 10 + side)
            entries = []
            for i, e in enumerate(base):
                if i in chosen:
                    e = retranslate(side_rng, e, words)
                elif side_rng.random() < 0.02:
                    e = retranslate(side_rng, e)
                elif side_rng.random() < 0.02:
                    e = shift_references(side_rng, e)
                entries.append(e)
            sides.append(entries)
        write_entries(sys.argv[5], sides[0])
        write_entries(sys.argv[6], sides[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
