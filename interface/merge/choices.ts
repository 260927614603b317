// The window's choices move only together with the view the backend answered for them: a
// choice whose view fails leaves the choices as they were, so the badge, the tints and what
// Save writes always match the panes on screen. Choices run one after another, each built
// on the choices the previous one left.
import type { TakeSide, Resolutions } from './mergeLayout'

export interface ChooserOptions<V> {
  current: () => Resolutions
  /** The view for `resolutions`, which differ from the current ones in `chunk`, now taken to `side`. */
  load: (resolutions: Resolutions, chunk: number, side: TakeSide) => Promise<V>
  commit: (resolutions: Resolutions, view: V) => void
  fail: (error: unknown) => void
}

export function createChooser<V>(options: ChooserOptions<V>) {
  let queue: Promise<void> = Promise.resolve()
  let waiting = 0
  return {
    choose(chunk: number, side: TakeSide): Promise<void> {
      waiting++
      queue = queue.then(async () => {
        try {
          const next = { ...options.current(), [String(chunk)]: side }
          let view: V
          try {
            view = await options.load(next, chunk, side)
          } catch (error) {
            options.fail(error)
            return
          }
          options.commit(next, view)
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
