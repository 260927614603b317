import { describe, expect, it } from 'vitest'
import { canAddRemote, planEdit } from './remoteEdits'

const remotes = [{ name: 'origin', fetchUrl: 'https://h/o/r', pushUrl: 'https://h/o/r' }]

describe('remote edits', () => {
  it.each([
    ['up', 'https://h/u', true],
    [' up ', ' https://h/u ', true],
    ['origin', 'https://h/x', false],
    [' origin ', 'https://h/x', false],
    ['', 'https://h/x', false],
    ['up', '   ', false],
  ])('adding %j %j: %s', (name, url, allowed) => {
    expect(canAddRemote(name, url, remotes)).toBe(allowed)
  })

  it.each([
    ['nothing changed', { name: 'origin', url: 'https://h/o/r' }, null],
    ['only spaces around the name', { name: ' origin ', url: 'https://h/o/r' }, null],
    ['a cleared address', { name: 'origin', url: '' }, null],
    ['renamed', { name: 'fork', url: 'https://h/o/r' },
      { rename: { from: 'origin', to: 'fork' }, retarget: null, message: 'origin renamed to fork' }],
    ['retargeted', { name: 'origin', url: ' https://h/n ' },
      { rename: null, retarget: { name: 'origin', url: 'https://h/n' }, message: 'origin retargeted' }],
    ['both, retargeting the new name', { name: 'fork', url: 'https://h/n' },
      { rename: { from: 'origin', to: 'fork' }, retarget: { name: 'fork', url: 'https://h/n' },
        message: 'origin renamed to fork and retargeted' }],
  ])('%s', (_, edit, plan) => {
    expect(planEdit({ original: 'origin', ...edit }, remotes)).toEqual(plan)
  })
})
