// The window's choices. A choice shows at once, built from the panes the window has: taking a
// side for a conflict puts that side's lines of it into the result, nothing else. The backend
// is still asked for the view of every choice, one after another, each with the choices made
// so far; its answer replaces what was shown when it differs, and a choice whose view fails is
// taken back, so the badge, the tints and what Save writes always end as the panes the backend
// answered.
import type { TakeSide, Resolutions } from './mergeLayout'

export interface ChooserOptions<V> {
  current: () => Resolutions
  /**
   * Shows `resolutions`, which differ from the current ones in `chunk`, now taken to `side`;
   * answers what takes that back.
   */
  show: (resolutions: Resolutions, chunk: number, side: TakeSide) => () => void
  /** The backend's view for the current choices, asked for the choice of `side` in `chunk`. */
  load: (chunk: number, side: TakeSide) => Promise<V>
  commit: (view: V) => void
  fail: (error: unknown) => void
}

export function createChooser<V>(options: ChooserOptions<V>) {
  let queue: Promise<void> = Promise.resolve()
  let waiting = 0
  return {
    choose(chunk: number, side: TakeSide): Promise<void> {
      waiting++
      const takeBack = options.show({ ...options.current(), [String(chunk)]: side }, chunk, side)
      queue = queue.then(async () => {
        try {
          let view: V
          try {
            view = await options.load(chunk, side)
          } catch (error) {
            takeBack()
            options.fail(error)
            return
          }
          options.commit(view)
        } finally {
          waiting--
        }
      })
      return queue
    },
    /** Resolves once every choice asked for so far has its answer. */
    settled(): Promise<void> {
      return queue
    },
    busy(): boolean {
      return waiting > 0
    },
  }
}
