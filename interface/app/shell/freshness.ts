// The one guard every refresh step uses against stale answers. A step takes a ticket before it
// awaits the backend, naming the piece of state it will write and the values (root, commit
// target) it was started for; afterwards it keeps the answer only if those values are still
// current and no step for the same piece that started later has already written it. So
// overlapping refreshes never put an older answer over a newer one, and an answer for a root
// that is no longer shown is dropped.

export interface Ticket {
  /** True when the answer may be kept; a true answer marks the piece as written by this ticket. */
  claim(): boolean
  /** True while the values the step started for are still current (nothing is marked). */
  current(): boolean
}

export class Freshness {
  #next = 0
  #written = new Map<string, number>()

  /** `sources` read the values the step depends on; they are compared by identity. */
  begin(piece: string, ...sources: (() => unknown)[]): Ticket {
    const number = ++this.#next
    const started = sources.map((read) => read())
    const current = () => sources.every((read, i) => Object.is(read(), started[i]))
    return {
      current,
      claim: () => {
        if (!current() || (this.#written.get(piece) ?? 0) > number) return false
        this.#written.set(piece, number)
        return true
      },
    }
  }
}
