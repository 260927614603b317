// A set of row indexes held as sorted runs [start, end): the unchanged rows folded away in a
// 100 000-line diff are a few hundred runs, so building, comparing and walking the set costs
// the runs, not the rows.

export class RowRanges {
  /** start, end pairs: sorted, disjoint, never touching. */
  readonly runs: Int32Array
  readonly size: number

  private constructor(runs: Int32Array) {
    this.runs = runs
    let size = 0
    for (let k = 0; k < runs.length; k += 2) size += runs[k + 1] - runs[k]
    this.size = size
  }

  static readonly empty = new RowRanges(new Int32Array(0))

  /** The union of runs given in any order; empty and overlapping runs are fine. */
  static of(runs: Iterable<readonly [number, number]>): RowRanges {
    const sorted = [...runs].filter(([s, e]) => e > s).sort((a, b) => a[0] - b[0])
    const out: number[] = []
    for (const [s, e] of sorted) {
      const last = out.length - 1
      if (last > 0 && s <= out[last]) out[last] = Math.max(out[last], e)
      else out.push(s, e)
    }
    return new RowRanges(Int32Array.from(out))
  }

  /** Every index below `count` that passes `test`, walked once. */
  static where(count: number, test: (index: number) => boolean): RowRanges {
    const out: number[] = []
    let start = -1
    for (let i = 0; i < count; i++) {
      if (test(i)) {
        if (start < 0) start = i
      } else if (start >= 0) {
        out.push(start, i)
        start = -1
      }
    }
    if (start >= 0) out.push(start, count)
    return new RowRanges(Int32Array.from(out))
  }

  /** The run holding `index`, or -1 (the run's position in `runs` divided by two). */
  private runOf(index: number): number {
    let lo = 0
    let hi = this.runs.length / 2 - 1
    while (lo <= hi) {
      const mid = (lo + hi) >> 1
      if (this.runs[2 * mid + 1] <= index) lo = mid + 1
      else if (this.runs[2 * mid] > index) hi = mid - 1
      else return mid
    }
    return -1
  }

  has(index: number): boolean {
    return this.runOf(index) >= 0
  }

  /** `index` itself when it is not in the set, else the first index after its run. */
  skip(index: number): number {
    const run = this.runOf(index)
    return run < 0 ? index : this.runs[2 * run + 1]
  }

  /** `index` itself when it is not in the set, else the last index before its run (-1: none). */
  skipBack(index: number): number {
    const run = this.runOf(index)
    return run < 0 ? index : this.runs[2 * run] - 1
  }

  equals(other: RowRanges): boolean {
    if (other.runs.length !== this.runs.length) return false
    for (let k = 0; k < this.runs.length; k++) if (other.runs[k] !== this.runs[k]) return false
    return true
  }

  *[Symbol.iterator](): IterableIterator<number> {
    for (let k = 0; k < this.runs.length; k += 2) for (let i = this.runs[k]; i < this.runs[k + 1]; i++) yield i
  }
}
