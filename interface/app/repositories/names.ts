// How a repository root is named on screen: its folder's name, or for a checkout in the
// side-by-side worktree layout ("site/worktrees/feature-x-site") the repository and branch.

export function displayName(root: string): string {
  const parts = root.split('/').filter((part) => part !== '')
  const at = parts.lastIndexOf('worktrees')
  if (at >= 1 && at < parts.length - 1) {
    const repository = parts[at - 1]
    const worktree = parts.slice(at + 1).join('/')
    if (worktree === repository) return repository
    const ending = `-${repository}`
    if (worktree.endsWith(ending) && worktree.length > ending.length) {
      return `${repository}/${worktree.slice(0, -ending.length)}`
    }
    return `${repository}/${worktree}`
  }
  return parts[parts.length - 1] ?? root
}

/** "~" for the home folder and "~/…" below it; every other path as it is. */
export function homeRelative(path: string, home: string): string {
  if (!home) return path
  if (path === home) return '~'
  if (path.startsWith(`${home}/`)) return `~${path.slice(home.length)}`
  return path
}
