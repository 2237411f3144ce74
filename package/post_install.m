function post_install(desc)
% POST_INSTALL  Called by pkg install once the files are in place: moves
% each module's help file beside its compiled module in the architecture
% folder, where `help permfill` (and the others) look for it.
  mods = dir(fullfile(desc.archprefix, '*', '*.mex'));
  for k = 1:numel(mods)
    [~, name] = fileparts(mods(k).name);
    helpfile = fullfile(desc.dir, [name '.m']);
    if exist(helpfile, 'file')
      [ok, msg] = movefile(helpfile, fullfile(mods(k).folder, [name '.m']));
      if ~ok
        error('ldlbox post_install: moving %s failed: %s', helpfile, msg);
      end
    end
  end
end
