// The tour's eleven steps: what each highlights, what it says, and what the window does as
// the step starts and ends (the shell supplies those actions).

export interface TourShell {
  demonstrateSidebar(): void
  stopSidebarDemonstration(): void
  setInboxMode(on: boolean): void
  showTab(tab: 'changes' | 'worktrees'): void
  showHookEditor(shown: boolean): void
  openPalette(seed: string | null): void
}

export interface TourStep {
  id: string
  at: string | null
  point?: string
  title: string
  body: string
  shortcut?: { chord: string; says: string }
  finish?: string
  arrive?: () => void
  leave?: () => void
}

/** `display` shows a chord the way the window shows shortcuts. */
export function tourSteps(shell: TourShell, display: (chord: string) => string): TourStep[] {
  const range = (a: string, b: string) => `${display(a)} – ${display(b)}`
  return [
    {
      id: 'what', at: null, title: 'Velmor is a git client',
      body: 'With the tools built in: a three-way merge tool for when a merge stops, and worktrees for working in two places at once.',
    },
    {
      id: 'repositories', at: 'repositories', title: 'Your repositories live here',
      body: 'Every repository you open lives in this rail.',
      shortcut: { chord: display('CmdOrCtrl+E'), says: 'hides it, and gives the width back to the diff' },
      arrive: shell.demonstrateSidebar, leave: shell.stopSidebarDemonstration,
    },
    {
      id: 'inbox', at: 'inbox', title: 'The one row that is not a repository',
      body: 'The inbox is every organization at once.',
      shortcut: { chord: display('CmdOrCtrl+I'), says: 'opens it, and puts you back where you were' },
      leave: () => shell.setInboxMode(true),
    },
    {
      id: 'inbox-pane', at: 'inbox-pane', title: 'What is open, wherever it is',
      body: 'Requests from every organization your repositories belong to, without opening each one. Newest first, or the ones waiting longest — whichever you read a list like this for.',
      arrive: () => shell.setInboxMode(true), leave: () => shell.setInboxMode(false),
    },
    {
      id: 'branch', at: 'branch', title: 'The branch you are on, and the way to another',
      body: 'The name beside the repository is the branch checked out here. Click it to switch — anything with uncommitted work follows you across.',
      shortcut: { chord: display('CmdOrCtrl+Shift+O'), says: 'the same list, without reaching for the header' },
    },
    {
      id: 'tabs', at: 'tabs', title: 'One repository, five ways of looking at it',
      body: 'Changes is what is uncommitted; the rest are what they say.',
      shortcut: { chord: range('CmdOrCtrl+1', 'CmdOrCtrl+5'), says: 'one key each, in the order they are shown' },
    },
    {
      id: 'changes', at: 'changes', title: 'Tick a file and it is staged',
      body: 'The box is git\'s index rather than a list this app keeps, so what is ticked is what the next commit carries.',
      arrive: () => shell.showTab('changes'),
    },
    {
      id: 'changes-views', at: 'changes-views', title: 'Four questions about the same branch',
      body: 'What is not committed, what is committed and not pushed, everything this branch has done since it left the trunk, and its history.',
      shortcut: { chord: range('Alt+1', 'Alt+4'), says: 'one key each, left to right' },
      arrive: () => shell.showTab('changes'),
    },
    {
      id: 'worktrees', at: 'worktrees', title: 'Two checkouts, one repository',
      body: 'A worktree is the same repository checked out somewhere else, on its own branch — so the review you were asked for does not cost you the work you had half done.',
      arrive: () => shell.showTab('worktrees'),
    },
    {
      id: 'hook', at: 'hook-editor', point: 'hook', title: 'And a script that makes one usable',
      body: 'What runs in a new worktree once git has made it: dependencies installed, an environment file, a port of its own.',
      arrive: () => { shell.showTab('worktrees'); shell.showHookEditor(true) },
      leave: () => shell.showHookEditor(false),
    },
    {
      id: 'palette', at: 'palette', title: `${display('CmdOrCtrl+K')} finds anything`,
      body: 'Places, actions, files, and the commits that touched a line — from one box.',
      arrive: () => shell.openPalette('merge'), leave: () => shell.openPalette(null),
    },
  ]
}
