function install_ldlbox(varargin)
% INSTALL_LDLBOX  Compile the ldlbox MEX modules into the toolbox folder.
%
%   install_ldlbox            builds every module whose entry source exists
%   install_ldlbox('permfill', 'structplan')   builds only those
%
% Works in GNU Octave (mkoctfile --mex) and in MATLAB (mex).  The modules
% land beside this file, so after  addpath(<ldlbox>/toolbox)  they are
% callable as permfill(X), structplan(X, perm), and so on.  The indefinite
% modules link the host's BLAS.

  % Absolute paths: the build changes directory, and the toolbox may have
  % been put on the path with a relative name.
  old = pwd();
  cd(fileparts(mfilename('fullpath')));
  tbx = pwd();
  cd(old);
  root = fileparts(tbx);
  isoctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;

  % module, entry source, kernel sources (relative to the root), needs BLAS
  mods = {
    'permfill',   {'entry/permfill.cpp'},   {'ordering/*.cpp'}, false
    'structplan', {'entry/structplan.cpp'}, {'ordering/*.cpp', 'symbolic/*.cpp'}, false
    'numfactor',  {'entry/numfactor.cpp'},  {'supernodal/*.cpp'}, false
    'lsweep',     {'entry/lsweep.cpp'},     {'sweeps/fwsolve.cpp', 'supernodal/zorbauxScalarmul.cpp'}, false
    'ltsweep',    {'entry/ltsweep.cpp'},    {'sweeps/bwsolve.cpp', 'supernodal/zorbauxFill.cpp', 'supernodal/zorbauxRdot.cpp'}, false
    'ldlanalyse', {'entry/ldlanalyse.cpp'}, {'indefinite/*.cpp'}, true
    'ldlnumeric', {'entry/ldlnumeric.cpp'}, {'indefinite/*.cpp'}, true
    'ldlsubst',   {'entry/ldlsubst.cpp'},   {'indefinite/*.cpp'}, true
    'ldlstats',   {'entry/ldlstats.cpp'},   {'indefinite/*.cpp'}, true
  };
  common = {'entry/mexutil.cpp', 'entry/factorrecord.cpp', 'entry/sweepinput.cpp', 'entry/mexversion.cpp'};
  incs = {'common', 'entry', 'ordering', 'symbolic', 'supernodal', 'sweeps', 'indefinite'};

  wanted = varargin;
  built = {};
  % Object files go to a scratch folder so that sources of one module never
  % meet objects of another.
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() remove_dir(work));
  restore = onCleanup(@() cd(old));

  for k = 1:size(mods, 1)
    name = mods{k, 1};
    if ~isempty(wanted) && ~any(strcmp(wanted, name))
      continue;
    end
    entry = fullfile(root, mods{k, 2}{1});
    if ~exist(entry, 'file')
      continue;
    end
    srcs = {entry};
    for p = [mods{k, 3}, common]
      srcs = [srcs, expand(root, p{1})]; %#ok<AGROW>
    end
    srcs = unique(srcs, 'stable');
    flags = cellfun(@(d) ['-I' fullfile(root, d)], incs, 'UniformOutput', false);
    cd(work);
    if isoctave
      base = strtrim(mkoctfile('-p', 'CXXFLAGS'));
      setenv('CXXFLAGS', [base ' -std=c++17 -ffp-contract=off -fno-fast-math']);
      % LDLBOX_OCTAVE_MEX: messages that already name the module are raised
      % without the "name: " Octave puts before every MEX error.
      args = [{'--mex', '-DLDLBOX_OCTAVE_MEX', '-o', fullfile(tbx, [name '.mex'])}, flags, srcs];
      if mods{k, 4}
        args = [args, {strtrim(mkoctfile('-p', 'BLAS_LIBS'))}];
      end
      [out, status] = mkoctfile(args{:});
      if status ~= 0
        error('install_ldlbox:build', 'building %s failed:\n%s', name, out);
      end
    else
      args = [{'-largeArrayDims', 'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off', ...
               '-outdir', tbx, '-output', name}, flags, srcs];
      if mods{k, 4}
        args = [args, {'-DLDLBOX_BLAS_ILP64', '-lmwblas'}];
      end
      mex(args{:});
    end
    cd(old);
    built{end+1} = name; %#ok<AGROW>
  end
  fprintf('install_ldlbox: built %s\n', strjoin(built, ', '));
end

function files = expand(root, pattern)
  d = dir(fullfile(root, pattern));
  files = cellfun(@(f) fullfile(fileparts(fullfile(root, pattern)), f), {d.name}, ...
                  'UniformOutput', false);
end

function remove_dir(d)
  if exist(d, 'dir')
    if exist('OCTAVE_VERSION', 'builtin')
      confirm_recursive_rmdir(false, 'local');
    end
    rmdir(d, 's');
  end
end
