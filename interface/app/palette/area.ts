// The palette's part of the shell: Find and the Command Palette by the menu.
import type { Area } from '../shell/areas'
import PaletteDialog from './PaletteDialog.vue'
import { openPalette } from './paletteOpening'

export const paletteArea: Area = {
  menu: {
    find: () => openPalette('files'),
    'command-palette': () => openPalette('all'),
  },
  dialogs: PaletteDialog,
}
