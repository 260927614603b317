// What an area of the window brings to the shell: the menu ids it answers, its dialogs and its
// entries in the command palette, all from the area's own folder. The shell lists the areas
// once (main/areas.ts) and takes each area's part from there, so a change to an area stays in
// the area.
import type { Component } from 'vue'
import type { PaletteView } from '../palette/contents'
import type { MenuTable } from './menuDispatch'

export interface Area {
  /** The menu ids this area answers, each with what it does. */
  menu?: Partial<MenuTable>
  /** The area's dialogs as one component, mounted once by the shell; each dialog builds when it first opens. */
  dialogs?: Component
  /** The views the area adds to the palette, and the ids it offers that cannot run now. */
  palette?: { views?: () => PaletteView[]; unavailable?: () => string[] }
}
