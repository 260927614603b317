// A blame crosses from the answer worker as columns: every line's text in one run of code units
// (a line feed between two lines, so the run is the file's text for colouring as it is), each
// line's number and commit as numbers, and each commit's details once. The page reads lines
// through light objects that make strings only when asked, so a long file's blame costs the
// page neither a parse nor thousands of objects at once.
import { lazyList } from './packedAnswer'
import { joinCodes, PackedText } from './packedText'

interface PlainBlameLine {
  lineNumber: number
  text: string
  commitHash: string
  shortHash: string
  authorName: string
  timestamp: number
  summary: string
  isUncommitted: boolean
}

type CommitOfLine = Omit<PlainBlameLine, 'lineNumber' | 'text'>

export interface PackedBlame {
  __packed: 'blame'
  count: number
  // the lines joined by line feeds (code units; a PackedText once received)
  text: Uint16Array | PackedText
  at: Int32Array // start of each line in the text, and the text's length after the last
  numbers: Float64Array
  commits: Int32Array // each line's commit in `table`
  table: CommitOfLine[]
}

function isBlameLine(value: unknown): value is PlainBlameLine {
  const line = value as PlainBlameLine | null
  return typeof line === 'object' && line !== null && typeof line.commitHash === 'string' &&
    typeof line.lineNumber === 'number' && typeof line.text === 'string'
}

/** A blame packed whole, or null when the answer is not one. */
export function packBlame(value: unknown): { packed: PackedBlame; transfer: ArrayBuffer[] } | null {
  if (!Array.isArray(value) || value.length === 0 || !value.every(isBlameLine)) return null
  const lines = value as PlainBlameLine[]
  const count = lines.length
  const at = new Int32Array(count + 1)
  const numbers = new Float64Array(count)
  const commits = new Int32Array(count)
  const table: CommitOfLine[] = []
  const known = new Map<string, number>()
  const parts: string[] = []
  let length = 0
  for (let i = 0; i < count; i++) {
    const line = lines[i]
    if (i > 0) {
      parts.push('\n')
      length++
    }
    at[i] = length
    parts.push(line.text)
    length += line.text.length
    numbers[i] = line.lineNumber
    // the details are the same on every line of a commit: one entry per commit
    const key = `${line.commitHash}\n${line.authorName}\n${line.timestamp}\n${line.summary}`
    let k = known.get(key)
    if (k === undefined) {
      k = table.length
      known.set(key, k)
      table.push({
        commitHash: line.commitHash, shortHash: line.shortHash, authorName: line.authorName,
        timestamp: line.timestamp, summary: line.summary, isUncommitted: line.isUncommitted,
      })
    }
    commits[i] = k
  }
  at[count] = length + 1
  const text = joinCodes(parts, length)
  return { packed: { __packed: 'blame', count, text, at, numbers, commits, table }, transfer: [text.buffer, at.buffer, numbers.buffer, commits.buffer] }
}

function textOf(p: PackedBlame): PackedText {
  if (!(p.text instanceof PackedText)) p.text = new PackedText(p.text)
  return p.text
}

/** One line of a packed blame, read on demand. */
class PackedBlameLine implements PlainBlameLine {
  constructor(private readonly p: PackedBlame, private readonly i: number) {}
  get lineNumber(): number {
    return this.p.numbers[this.i]
  }
  get text(): string {
    return textOf(this.p).slice(this.p.at[this.i], this.p.at[this.i + 1] - 1)
  }
  private get commit(): CommitOfLine {
    return this.p.table[this.p.commits[this.i]]
  }
  get commitHash(): string {
    return this.commit.commitHash
  }
  get shortHash(): string {
    return this.commit.shortHash
  }
  get authorName(): string {
    return this.commit.authorName
  }
  get timestamp(): number {
    return this.commit.timestamp
  }
  get summary(): string {
    return this.commit.summary
  }
  get isUncommitted(): boolean {
    return this.commit.isUncommitted
  }
  toJSON(): PlainBlameLine {
    return {
      lineNumber: this.lineNumber, text: this.text, commitHash: this.commitHash, shortHash: this.shortHash,
      authorName: this.authorName, timestamp: this.timestamp, summary: this.summary, isUncommitted: this.isUncommitted,
    }
  }
}

// The packed form behind a list of lines read from one, for the pane's whole-file work.
const packedBlames = new WeakMap<object, PackedBlame>()

/** The file's text as one run and each line's place in it, when the lines were read from a packed blame. */
export function blameColumnOf(lines: readonly unknown[]): { text: PackedText; positions: Int32Array; any: boolean } | null {
  const p = packedBlames.get(lines)
  if (!p) return null
  return { text: textOf(p), positions: Int32Array.from({ length: p.count }, (_, i) => i), any: p.count > 0 }
}

/** A received packed blame as its list of lines; any other answer as it is. */
export function unpackBlame<T>(answer: T): T {
  const p = answer as unknown as PackedBlame
  if (typeof p !== 'object' || p === null || p.__packed !== 'blame') return answer
  textOf(p)
  const lines = lazyList(p.count, (i) => new PackedBlameLine(p, i))
  packedBlames.set(lines, p)
  return lines as unknown as T
}
