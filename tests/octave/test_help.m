function test_help()
% Every module's help text reaches `help` from its sibling .m file, even
% though the call itself goes to the compiled module.
  mods = {'permfill', 'structplan', 'numfactor', 'lsweep', 'ltsweep', ...
          'ldlanalyse', 'ldlnumeric', 'ldlsubst', 'ldlstats'};
  for k = 1:numel(mods)
    name = mods{k};
    where = which(name);
    assert(~isempty(strfind(where, [name '.mex'])) || ~isempty(strfind(where, [name '.mexa64'])), ...
           sprintf('%s does not resolve to the compiled module: %s', name, where));
    txt = evalc(['help ' name]);
    assert(~isempty(strfind(txt, upper(name))), sprintf('help %s shows no help text', name));
  end
end
