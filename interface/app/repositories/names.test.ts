import { describe, expect, it } from 'vitest'
import { displayName, homeRelative } from './names'

describe('display name of a root', () => {
  it.each([
    ['/src/site/worktrees/feature-x-site', 'site/feature-x'],
    ['/src/site/worktrees/site', 'site'],
    ['/src/site/worktrees/other', 'site/other'],
    ['/src/site/worktrees/team/fix-site', 'site/team/fix'],
    ['/src/site/worktrees/-site', 'site/-site'],
    ['/src/velmor/', 'velmor'],
    ['/worktrees/x', 'x'],
    ['/a/worktrees', 'worktrees'],
    ['/', '/'],
  ])('%s shows as %s', (root, name) => {
    expect(displayName(root)).toBe(name)
  })
})

describe('home-relative paths', () => {
  it.each([
    ['/Users/a', '/Users/a', '~'],
    ['/Users/a/src/x', '/Users/a', '~/src/x'],
    ['/Users/ab/x', '/Users/a', '/Users/ab/x'],
    ['/Users/a/x', '', '/Users/a/x'],
  ])('%s with home %s is %s', (path, home, shown) => {
    expect(homeRelative(path, home)).toBe(shown)
  })
})
