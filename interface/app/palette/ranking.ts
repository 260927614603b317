// How the command palette ranks what it offers: how well a text matches the query (0 to 4),
// and how often and how lately the user picked an item. Picks are kept in web storage.
import { keys, readJson } from '../stores/storage'

function normalise(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase()
}

const isWordCharacter = (c: string) => /[\p{L}\p{N}]/u.test(c)

// Positions in the normalised text where a word starts: the start, after a character that is
// neither a letter nor a digit, and where the original text goes from lower case or a digit to
// upper case ("newBranch", "v2Release").
function boundaries(original: string): Set<number> {
  const out = new Set<number>([0])
  let position = 0
  let previous = ''
  for (const character of original) {
    const normalised = normalise(character)
    if (position > 0 && (!isWordCharacter(previous) ||
        (/[\p{Ll}\p{N}]/u.test(previous) && /\p{Lu}/u.test(character)))) out.add(position)
    position += normalised.length
    previous = character
  }
  return out
}

function wordScore(word: string, text: string, starts: Set<number>): number {
  if (text.startsWith(word)) return 4
  for (let at = text.indexOf(word); at !== -1; at = text.indexOf(word, at + 1)) {
    if (starts.has(at)) return 3
  }
  if (text.includes(word)) return 2
  let from = 0
  for (const character of word) {
    const found = text.indexOf(character, from)
    if (found === -1) return 0
    from = found + character.length
  }
  return 1
}

/** 4: the text starts with every query word; 0: some word is not in it even in order. */
export function matchScore(text: string, query: string): number {
  const words = normalise(query).split(/\s+/).filter((w) => w !== '')
  if (words.length === 0) return 4
  const normalised = normalise(text)
  const starts = boundaries(text)
  let lowest = 4
  for (const word of words) {
    const score = wordScore(word, normalised, starts)
    if (score === 0) return 0
    lowest = Math.min(lowest, score)
  }
  return lowest
}

export interface Pick { count: number; at: number }

const hour = 3_600_000
const day = 24 * hour
const forgotten = 90 * day

/** How much a pick of this age counts. */
export function ageWeight(age: number): number {
  if (age <= hour) return 4
  if (age <= day) return 3
  if (age <= 7 * day) return 2
  if (age <= 30 * day) return 1.5
  if (age <= forgotten) return 1
  return 0
}

function storedPicks(): Record<string, Pick> {
  const value = readJson(keys.palettePicks)
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return {}
  const out: Record<string, Pick> = {}
  for (const [id, pick] of Object.entries(value as Record<string, unknown>)) {
    const p = pick as Partial<Pick> | null
    if (p && typeof p.count === 'number' && typeof p.at === 'number') out[id] = { count: p.count, at: p.at }
  }
  return out
}

let picks: Record<string, Pick> | null = null
function allPicks(): Record<string, Pick> {
  picks ??= storedPicks()
  return picks
}

/** Notes that the user picked an id now. */
export function recordPick(id: string, now: number = Date.now()): void {
  const all = allPicks()
  const before = all[id]
  const count = before && now - before.at <= forgotten ? before.count + 1 : 1
  all[id] = { count, at: now }
  try {
    localStorage.setItem(keys.palettePicks, JSON.stringify(all))
  } catch {
    // a pick that cannot be stored only ranks lower next time
  }
}

export function recency(id: string, now: number = Date.now()): number {
  const pick = allPicks()[id]
  return pick ? pick.count * ageWeight(now - pick.at) : 0
}

/** Forgets the picks read so far (tests and a storage change). */
export function rereadPicks(): void {
  picks = null
}

export interface Ranked<T> { item: T; score: number; recency: number }

/** A group's items with their scores, sorted by score, then recency, then given order. */
export function rankGroup<T>(items: readonly T[], matchText: (item: T) => string, pickId: (item: T) => string,
  query: string, now: number = Date.now()): Ranked<T>[] {
  const ranked = items.map((item) => ({ item, score: matchScore(matchText(item), query), recency: recency(pickId(item), now) }))
  if (query.trim() === '') return ranked
  return ranked
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => b.entry.score - a.entry.score || b.entry.recency - a.entry.recency || a.index - b.index)
    .map(({ entry }) => entry)
}

/** The smallest score still shown: 2 once anything matches as a substring, else 1. */
export function visibleFloor(scores: readonly number[]): number {
  const best = scores.reduce((a, b) => Math.max(a, b), 0)
  return best >= 2 ? 2 : 1
}
