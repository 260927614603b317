import { describe, expect, it, vi } from 'vitest'
import { createChooser } from './choices'
import type { Resolutions, TakeSide } from './mergeLayout'

// The window's state as a string per chunk shown, and the backend's answers under the test's control.
function harness(load: (asked: Resolutions, chunk: number, side: TakeSide) => Promise<string>) {
  const state = { resolutions: {} as Resolutions, shown: new Map<number, string>(), view: 'first' }
  const fail = vi.fn()
  const chooser = createChooser<string>({
    current: () => state.resolutions,
    show: (next, chunk, side) => {
      const before = state.resolutions[String(chunk)]
      state.resolutions = next
      state.shown.set(chunk, side)
      return () => {
        if (state.resolutions[String(chunk)] !== side) return
        const back = { ...state.resolutions }
        if (before) back[String(chunk)] = before
        else delete back[String(chunk)]
        state.resolutions = back
        if (before) state.shown.set(chunk, before)
        else state.shown.delete(chunk)
      }
    },
    load: (chunk, side) => load(state.resolutions, chunk, side),
    commit: (view) => {
      state.view = view
    },
    fail,
  })
  return { state, fail, chooser }
}

describe('choices in the merge window', () => {
  it('shows a choice at once, and takes it back when the backend refuses its view', async () => {
    const { state, fail, chooser } = harness(async (r) => {
      if (r['3'] === 'theirs') throw new Error('refused')
      return `view ${JSON.stringify(r)}`
    })
    await chooser.choose(1, 'ours')
    expect(state.resolutions).toEqual({ 1: 'ours' })
    const refused = chooser.choose(3, 'theirs')
    expect(state.resolutions, 'shown before the answer').toEqual({ 1: 'ours', 3: 'theirs' })
    expect(state.shown.get(3)).toBe('theirs')
    await refused
    expect(state.resolutions, 'choices after the failed call').toEqual({ 1: 'ours' })
    expect(state.shown.has(3)).toBe(false)
    expect(state.view).toBe('view {"1":"ours"}')
    expect(fail).toHaveBeenCalledOnce()
  })

  it('asks one view at a time, each with every choice shown by then', async () => {
    const answers: ((v: string) => void)[] = []
    const asked: Resolutions[] = []
    const { state, chooser } = harness((r) => {
      asked.push(r)
      return new Promise((resolve) => answers.push(resolve))
    })
    const first = chooser.choose(0, 'ours')
    const second = chooser.choose(2, 'theirs')
    expect(chooser.busy()).toBe(true)
    expect(state.resolutions, 'both shown before any answer').toEqual({ 0: 'ours', 2: 'theirs' })
    await vi.waitFor(() => expect(answers).toHaveLength(1))
    answers[0]('a')
    await first
    expect(state.view).toBe('a')
    await vi.waitFor(() => expect(answers).toHaveLength(2))
    answers[1]('b')
    await second
    expect(asked).toEqual([{ 0: 'ours', 2: 'theirs' }, { 0: 'ours', 2: 'theirs' }])
    expect(state.view).toBe('b')
    expect(chooser.busy()).toBe(false)
  })

  it('a refused choice leaves a later choice of the same conflict as it is', async () => {
    let calls = 0
    const { state, chooser } = harness(async () => {
      if (calls++ === 0) throw new Error('refused')
      return 'later'
    })
    const first = chooser.choose(4, 'ours')
    const second = chooser.choose(4, 'theirs')
    await first
    await second
    expect(state.resolutions).toEqual({ 4: 'theirs' })
    expect(state.shown.get(4)).toBe('theirs')
    expect(state.view).toBe('later')
  })
})
